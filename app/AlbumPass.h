#pragma once

// The click handler of "解析相册": reads the album page in the browser,
// checks it, and saves every photo not yet on disk into the album's folder.
void ParseAndDownloadAlbum();
