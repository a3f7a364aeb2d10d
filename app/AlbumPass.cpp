#include "app/AlbumPass.h"

void ParseAndDownloadAlbum() {}
