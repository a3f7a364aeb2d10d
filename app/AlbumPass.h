#pragma once

// The click handler of "解析相册": reads the album page in the browser,
// checks it, and saves every photo not yet on disk into the album's folder.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
void ParseAndDownloadAlbum();
