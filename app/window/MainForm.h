#pragma once

#include "platform/CheckBox.h"
#include "platform/DownloadList.h"
#include "platform/EditBox.h"
#include "platform/PushButton.h"
#include "platform/StatusLine.h"
#include "platform/WebView.h"
#include "platform/Window.h"

// The main window and its controls, shared by every handler of the program.
extern platform::Window MainForm;
extern platform::CheckBox OpenFolderCheck;
extern platform::CheckBox AutoDownloadCheck;
extern platform::CheckBox AutoScrollCheck;
extern platform::EditBox AddressBox;
extern platform::PushButton ParseButton;
extern platform::PushButton SaveAllButton;
extern platform::StatusLine StatusBar;
// The album jobs of the run, popping over the window from the status row.
extern platform::DownloadList DownloadsList;
extern platform::WebView BrowserView;

// The profile page the address box holds at start-up.
extern const char kDefaultProfileAddress[];

// Creates MainForm with its controls laid out, the default profile loading
// and the start-up prompt shown, then shows the window.
void CreateMainForm();

// MainForm's created handler: creates and wires the controls.
void OnFormCreated();

// MainForm's resized handler: lays the controls out for a client size.
void OnFormResized(int width, int height);

// MainForm's destroyed handler: cancels every album job, then lets the main
// loop return.
void OnFormDestroyed();

// Runs the program's one main loop while the window exists.
void RunMessageLoop(platform::Window& window);

// Releases every control; they stay inert afterwards.
void ReleaseMainForm();

// ParseButton's clicked handler: the click goes to the program's queue of
// album jobs (app/window/JobWindow.h).
void OnParseClicked();

// SaveAllButton's clicked handler: saves the albums the page shown links to
// (app/window/MemberWindow.h).
void OnSaveAllClicked();

// Offers to go on with a run over a member's albums that did not end.
void OfferToGoOnWithMemberRun();

// Cancels every click and album job and every call under way (reads,
// scrolls, boxes, fetches, waits, folder requests); photos in flight leave
// no temporary file.
void CloseAlbumJobs();

// True when no click is being handled, no job runs or waits, no folder
// request is out and the end box is closed.
bool AlbumJobsIdle();
