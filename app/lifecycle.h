// Start-up, the task and its screen, shut-down and unloading.
#ifndef LYRNIX_APP_LIFECYCLE_H
#define LYRNIX_APP_LIFECYCLE_H

#include "platform/firmware.h"

namespace lyrnix {

// The program's entry: the loader passes the path of the opened file.
int main(char *exename, char *fname);
int onstart(char *exename, char *fname);
void UpdateCSMname(void);
// Puts the part of `filename` after its last "\" into `showfilename`.
void UpdateShowName(void);
void maincsm_oncreate(TaskData *task);
s32 maincsm_onmessage(TaskData *task, Message *message);
void maincsm_onclose(TaskData *task);
void ElfKiller(void);
void onCreate(ScreenRecord *screen);
void onClose(ScreenRecord *screen);
void onFocus(ScreenRecord *screen);
void onUnfocus(ScreenRecord *screen);

extern const TaskDescriptor MAINCSM;
extern const ScreenMethods gui_methods;
extern const RECT Canvas;

} // namespace lyrnix

#endif
