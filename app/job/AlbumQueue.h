#pragma once

// The click handler of "解析相册" and the queue of album jobs it fills.
// A click is answered at once with "正在读取页面" on the status line, then reads
// the page the browser shows at that moment (auto-scrolling it first when
// "自动滚动到底部" is ticked) and checks it; an album that passes
// becomes a job. Jobs run one after another in click order, exactly one
// fetching at a time; a click on the album of a job that runs or waits adds
// nothing and says so. A click that arrives while another click still reads
// or scrolls the page is absorbed: the status line shows again where that
// click stands (its scroll progress, say). Main loop only.

// ParseButton's clicked handler.
void OnParseClicked();

// Cancels every job and every call under way (reads, scrolls, boxes, fetches,
// waits, folder requests); photos in flight leave no temporary file.
void CloseAlbumJobs();

// True when no click is being handled and no job is left, boxes included.
bool AlbumJobsIdle();
