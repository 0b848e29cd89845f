# Cross build for Debian's armel, the phone's kind of processor: ARMv5TE, soft
# float, plain char unsigned, 4-byte pointers. Programs run under qemu-user
# with the cross compiler's own C and C++ runtime. LYRNIX_ARM_SYSROOT is the
# private sysroot of armel libraries that scripts/arm-sysroot.sh makes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# The ARM926EJ-S itself: an instruction it lacks stops the program.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi)

if(LYRNIX_ARM_SYSROOT)
  set(ENV{PKG_CONFIG_LIBDIR} "${LYRNIX_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${LYRNIX_ARM_SYSROOT}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${LYRNIX_ARM_SYSROOT}")
  # The libraries' folders go into the programs as DT_RPATH, which (unlike
  # DT_RUNPATH) also finds the libraries' own dependencies: the programs then
  # run with no LD_LIBRARY_PATH that the host tools they start would inherit.
  set(libs "${LYRNIX_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi:${LYRNIX_ARM_SYSROOT}/lib/arm-linux-gnueabi")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--disable-new-dtags,-rpath,${libs},-rpath-link,${libs}")
endif()
