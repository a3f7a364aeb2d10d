#pragma once

#include <string_view>

// Tells a user who has left the window how a job ended: when it fetched at
// least one photo and MainForm is not the active window, a desktop
// notification with the album name and the outcome (the job's end message,
// GBK) whose default action "打开目录" shows `folder` in the file manager,
// and the window asks for attention. Does nothing otherwise.
void AnnounceJobEnd(std::string_view albumName, int photosFetched, std::string_view outcome,
                    std::string_view folder);
