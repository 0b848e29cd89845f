// Start-up from the launched file, the task and the full-screen screen the
// firmware drives, and the way out: settings saved, buffers released, output
// ended, task closed, image unloaded from the helper process.
#include "app/lifecycle.h"

#include "app/settings.h"
#include "app/state.h"
#include "audio/audio.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const s32 minus11 = -11;

void kill_data(void *block, ReleaseRoutine release) { release(block); }
s32 method8(void) { return 0; }
s32 method9(void) { return 0; }

void FreeSharedBuffers(void) {
  MemFree(showfilename);
  MemFree(files);
  MemFree(MenuItems);
  MemFree(filename);
  MemFree(curpath);
  showfilename = 0, files = 0, MenuItems = 0, filename = 0, curpath = 0;
}

// Copies at most max - 1 bytes of text and always terminates.
void CopyTerminated(char *destination, const char *text, u32 max) {
  u32 i = 0;
  for (; i + 1 < max && text[i]; i++)
    destination[i] = text[i];
  destination[i] = 0;
}

} // namespace

const RECT Canvas = {0, 0, 131, 175};

const ScreenMethods gui_methods = {
    OnRedraw, onCreate, onClose, onFocus, onUnfocus, OnKey, 0, kill_data, method8, method9, 0,
};

const TaskDescriptor MAINCSM = {
    maincsm_onmessage,
    maincsm_oncreate,
    maincsm_onclose,
    sizeof(TaskData),
    1,
    &minus11,
    {maincsm_name_body, 0x55AACCCC, 0x3333AA55, 0, 0x8B},
};

int main(char *exename, char *fname) {
  if (!fname) {
    RunInHelperProcess(ElfKiller);
    return 0;
  }
  MAINCSM_ID = TaskCreate(&MAINCSM, &dataTemplate, 0);
  if (!MAINCSM_ID) {
    RunInHelperProcess(ElfKiller);
    return 0;
  }
  UpdateCSMname();
  onstart(exename, fname);
  return 0;
}

int onstart(char *exename, char *fname) {
  (void)exename;
  SettingsRead = 0;
  if (!MAINGUI_ID) // no screen: the task is closing already
    return 0;
  SchedLock();
  MenuInit();
  showfilename = (char *)MemAlloc(SHOWNAME_BYTES);
  files = (char *)MemAlloc(PLAYLIST_BLOCK);
  if (files)
    MemZero(files, PLAYLIST_SLOTS * SLOT_BYTES);
  numfiles = 0;
  filename = (char *)MemAlloc(PATH_BYTES);
  // A launch path of 128 bytes or more is cut so that the slot stays a string.
  if (files && filename) {
    CopyTerminated(files, fname, LAUNCH_PATH_BYTES);
    CopyTerminated(filename, files, LAUNCH_PATH_BYTES);
  }
  AudioInit();
  curpath = (char *)MemAlloc(PATH_BYTES);
  if (!MenuItems || !showfilename || !files || !filename || !curpath) {
    FreeSharedBuffers();
    SchedUnlock();
    ScreenClose(MAINGUI_ID);
    return 0;
  }
  fromplaylist = 0;
  SoftVol = 1;
  loop = 0;
  randomplay = 0;
  SettingsRead = LoadParams();
  UpdateShowName();
  Mp3Init();
  AudioStart();
  SchedUnlock();
  return 0;
}

void UpdateCSMname(void) { WsFormat((WSHDR *)&MAINCSM.name, "Lyrnix [S65 ED]"); }

void UpdateShowName(void) {
  const char *slash = StrFindLast(filename, '\\');
  const char *name = slash ? slash + 1 : filename;
  u32 length = StrLength(name);
  if (length >= SHOWNAME_BYTES) {
    // Cut to 63 bytes, but never inside a UTF-8 character.
    length = SHOWNAME_BYTES - 1;
    while (length > 0 && ((u8)name[length] & 0xC0) == 0x80)
      length--;
  }
  MemCopy(showfilename, name, length);
  showfilename[length] = 0;
}

void maincsm_oncreate(TaskData *task) {
  task->state = 0;
  task->word20 = 0;
  ScreenRecord *screen = (ScreenRecord *)MemAlloc(sizeof(ScreenRecord));
  s32 id = 0;
  if (screen) {
    MemZero(screen, sizeof(ScreenRecord));
    screen->canvas = &Canvas;
    screen->flags = 2;
    screen->methods = &gui_methods;
    screen->release = MemFreeAddress();
    id = ScreenCreate(screen);
    if (!id)
      MemFree(screen);
  }
  task->gui_id = id;
  MAINGUI_ID = id;
  if (!id) // without its screen the task has nothing to do: end it
    task->state = -3;
}

s32 maincsm_onmessage(TaskData *task, Message *message) {
  if (message->msg == MSG_SCREEN_CLOSED && message->data0 == task->gui_id)
    task->state = -3;
  return 1;
}

void maincsm_onclose(TaskData *task) {
  (void)task;
  RunInHelperProcess(ElfKiller);
}

void ElfKiller(void) { kill_data(ELF_BEGIN, MemFreeAddress()); }

void onCreate(ScreenRecord *screen) { screen->state = 1; }

void onFocus(ScreenRecord *screen) {
  IdleTimerDisable();
  screen->state = 2;
}

void onUnfocus(ScreenRecord *screen) {
  if (screen->state == 2)
    screen->state = 1;
}

void onClose(ScreenRecord *screen) {
  // Only settings read at start are written back: a start that failed
  // half-way, or a settings file that could not be read whole, must not
  // replace the user's playlist.
  if (SettingsRead)
    SaveParams();
  FreeSharedBuffers();
  AudioTerminate();
  if (WaveParams)
    WaveParams->mode = 0;
  screen->state = 0;
}

} // namespace lyrnix
