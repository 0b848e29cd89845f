// The list of every global of the application: its type, name, value when
// the image is loaded and meaning. It is read several times (no include
// guard), each time with the three forms defined to make one thing of it:
// the declarations (app/state.h), the definitions and the reset to the
// loaded image (app/state.cpp).
//
//   STATE(type, name, value at load, meaning)
//   STATE_RECORD(type, name, meaning)        a record, all zero at load
//   STATE_ARRAY(type, name, count, meaning)  an array, all zero at load
//
// The constant tables (WavHdr, the ADPCM tables, texts) are not state and
// stay with their code.

// ---------------------------------------------------------------- playlist and current file
STATE(char *, files, 0, "playlist block: PLAYLIST_SLOTS slots of SLOT_BYTES, each a full path")
STATE(u8, numfiles, 0, "playlist entries; slots 0 .. numfiles - 1 hold paths")
STATE(s16, currentfile, 0, "the playlist entry playing or last chosen")
STATE(s16, curfilerand, 0, "scratch index of the random draw for the next or previous entry")
STATE(s8, fromplaylist, 0, "1 once an entry was started from the playlist: previous/next work")
STATE(char *, filename, 0, "PATH_BYTES buffer: the full path of the current file")
STATE(char *, showfilename, 0, "SHOWNAME_BYTES buffer: filename after its last \\, as shown")
STATE(char *, curpath, 0, "PATH_BYTES buffer: the folder the browser shows")
STATE(s16, newfile, 0, "1 asks the pump to close the stream and open filename afresh")

// ---------------------------------------------------------------- playback flags and modes
STATE(s8, Playing, 0, "playback runs; the pump stops the output when it finds it 0")
STATE(s8, Paused, 0, "silence is encoded instead of the stream, which stands still")
STATE(s8, Volume, 2, "volume step 0-4 of the melody player; saved")
STATE(s8, SoftVol, 0, "quiet-mode divisor of every sample, 1 or 16 once started; saved")
STATE(s8, loop, 0, "repeat mode; saved")
STATE(s8, randomplay, 0, "random order for previous/next and the end-of-file advance; saved")
STATE(u32, PlayTime, 0, "16000 Hz samples delivered of the current file")

// ---------------------------------------------------------------- MP3 source
STATE_RECORD(MP3FrameInfo, mp3FrameInfo, "frame info of the open stream")
STATE(u8 *, MP3Buf, 0, "input buffer of compressed bytes")
STATE(u8 *, MP3Bufpos, 0, "read position in MP3Buf")
STATE(HMP3Decoder, MP3DEC, 0, "the decoder kit's instance")
STATE(s32, mp3handle, 0, "handle of the open MP3 file")
STATE(s32, bytesLeft, 0, "valid bytes from MP3Bufpos on")
STATE(s32, err, 0, "error word every file operation is given; never examined")
STATE(s16 *, Wavebuf, 0, "mono PCM at the source rate: room for a second at the first frame's rate")
STATE(s16 *, framebuf, 0, "PCM of one decoded frame")
STATE(u32, samplepos, 0, "16.16 read position in Wavebuf")
STATE(u32, framepos, 0, "read index in framebuf")
STATE(u32, samplesize, 0, "output samples of the frame in framebuf, all channels")
STATE(u32, samplerate, 0, "sample rate of the stream's first frame in Hz: Wavebuf holds that many")
STATE(s8, PlayMp3, 0, "the source delivers samples; 0 after a failed open or at the end")
STATE(s8, endoffile, 0, "the file has been read to its end")
STATE(s8, channels, 0, "channels of the frame in framebuf: the step through interleaved samples")
STATE(u32, SampleStep, 0, "16.16 step through Wavebuf per output sample, for the rate it holds")
STATE(u32, FrameStep, 0, "16.16 step for the sample rate of the frame in framebuf")
STATE(s32, StreamStart, 0, "offset of the audio after any ID3v2 tags")
STATE(u32, SamplesHeld, 0,
      "source samples in Wavebuf, of one rate: its room, fewer before a rate change or the end")
STATE(s8, LastSecond, 0, "no frame follows: the samples Wavebuf holds are the stream's last")
STATE(s8, SourceFailed, 0, "an open, seek, read or buffer failed: the stream ended early")
STATE(long long, FileLeft, 0, "bytes of the file after the read position")
STATE(long long, FileSize, 0, "bytes of the open file")

// ---------------------------------------------------------------- ring output and encoder
STATE(u8 *, ima1, 0, "the WAV ring image: header and IMA ADPCM ring")
STATE(s16 *, wave, 0, "block buffer: the samples of one ADPCM block")
STATE(MelodyRecord *, WaveParams, 0, "the melody player's record, read from its fixed address")
STATE(u8 *, buffer, 0, "start of the ring data as the melody player holds it")
STATE(s8, currbuf, 0, "half due for refill, 0 or 1; 2: the pump has not read the record")
STATE(s8, offcount, 0, "ring halves filled since the source stopped delivering")
STATE(u32, TracksEnded, 0, "tracks the pump has ended after their silent tail, since the start")
STATE(u32, WB, 0, "write offset in the ring, or in the conversion's chunk")
STATE_RECORD(TIMER, timer, "the pump's firmware timer")
STATE(s16, ima_step, 0, "IMA ADPCM step index carried from block to block")
STATE_ARRAY(u8, StopImage, STOP_IMAGE_BYTES, "what plays at a stop: header, one silent block")

// ---------------------------------------------------------------- menu
STATE(char *, MenuItems, 0, "item texts of the menu shown")
STATE(const char *, ButtonsText, 0, "the soft-key line of the menu shown")
STATE_ARRAY(s32, ItemTypes, 128, "kind word of each item (the browser: file or folder)")
STATE(KeyHandler, MenuOnKeySub, 0, "key handler of the menu shown")
STATE(u8, NumOfItems, 0, "items of the menu shown")
STATE(s8, MenuActive, 0, "a menu is shown and takes the keys instead of the player")
STATE(s8, Selected, 0, "the item under the cursor")
STATE(s8, ShowCursor, 0, "the cursor bar is drawn")
STATE(s8, ena_utf, 0, "item texts are UTF-8 rather than 8-bit text")

// ---------------------------------------------------------------- conversion
STATE(s8, RipLen, 0, "set-up: seconds to convert (set-up shown); running: seconds left")
STATE(s8, Ripping, 0, "seconds of the conversion under way; 0: none runs")
STATE(s8, RipState, 0, "RIP_IDLE, _QUEUED, _WITHDRAWN (call still queued) or _RUNNING")
STATE(s8, RipOk, 0, "the last conversion wrote its file whole")
STATE(s8, RipFailed, 0, "the last conversion could not write its file; shown until a key")

// ---------------------------------------------------------------- task, screen, settings, random
STATE(s32, MAINCSM_ID, 0, "id of the application's task")
STATE(s32, MAINGUI_ID, 0, "id of the application's screen")
STATE_ARRAY(u16, maincsm_name_body, 140, "the task's name as the task list shows it")
STATE_RECORD(TaskData, dataTemplate, "the task's data template handed to TaskCreate")
STATE(s8, SettingsRead, 0, "the settings were read at start: they are saved at close")
STATE(s32, Unread, 0, "bytes of the settings file not read yet")
STATE(s8, ReadFailed, 0, "a read of the settings file gave less than the file holds")
STATE(u32, randseed, 0, "state of randint")
