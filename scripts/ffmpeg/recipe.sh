# How ffmpeg.exe is built: FFmpeg's configure line and the build of each library linked into it.
# Sourced by build.sh, which runs each step in a clean environment of its own (no CFLAGS or other
# variable of the caller's; LC_ALL=C, TZ=UTC) with: work (the unpacked sources under
# $work/src/NAME), prefix ($work/prefix, where the libraries are installed), jobs and host. The
# libraries are built side by side, then FFmpeg's steps in order; the last leaves
# $work/src/ffmpeg/ffmpeg.exe. The cache key covers this file, the pins and the toolchain's
# versions, so any change here builds anew; build.sh itself (checking, locking, the notice) is
# not part of it.
#
# The same sources give the same bytes wherever they are built: no build path reaches the binary
# (FFmpeg's configure line, which -version prints, names the libraries by paths relative to its
# source folder and keeps the default prefix; the libraries are compiled with the work folder
# mapped to /vexlo-build) and the PE header carries no time stamp (--no-insert-timestamp).
libraries=(zlib x264 dav1d zimg)
ffmpeg_steps=(configure make)
repro_cflags="-ffile-prefix-map=$work=/vexlo-build"

# What this tool needs of FFmpeg and nothing more. Every decoder, demuxer and parser stays: a user
# may drop anything. No network protocol, no capture or output device (the lavfi "device" is
# FFmpeg's own test-picture source, which the tests and benchmarks use), no hardware probing, no
# library found by chance on the build machine. Encoders, muxers and filters: those of the tool's
# command lines (libx264, aac, mp4, scale, transpose, zscale, tonemap...), those FFmpeg inserts by
# itself (format conversion, resampling, autorotation, trimming), and those the tests and
# benchmarks make their sample clips and measurements with (interlaced and DV clips among them;
# the MPEG program-stream muxers, one small file, for DVD-style clips made by hand). Bitstream
# filters: only those a muxer, demuxer, parser or decoder of this build asks for, which configure
# adds by itself (the tool never names one). Subtitle decoders go: an MP4 of the tool never
# carries subtitles, and a file that holds them is still read and listed (its streams are named
# without decoding them). FFmpeg's own AV1 decoder goes too: it decodes only through hardware
# acceleration, which is off, so every AV1 picture is libdav1d's.
# Each name is FFmpeg's own (configure --list-muxers and the like): build.sh stops at one configure
# does not know, since configure itself would pass over it without a word. (The buffer and
# buffersink filters that connect a filter graph to the program are not configure's to choose:
# they are always built.)
ffmpeg_flags=(
  --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- --pkg-config=pkg-config
  --pkg-config-flags=--static
  --extra-cflags=-I../../prefix/include
  --extra-ldflags="-static -L../../prefix/lib -Wl,--no-insert-timestamp"
  --disable-debug --disable-postproc
  --enable-gpl --enable-libx264 --enable-libdav1d --enable-libzimg --enable-zlib
  --disable-autodetect --disable-network --disable-hwaccels
  --disable-protocols --enable-protocol=file,pipe
  --disable-indevs --enable-indev=lavfi --disable-outdevs
  --disable-encoders
  --enable-encoder=libx264,aac,mpeg4,mp2,mjpeg,png,flv,ffv1,prores_ks,pcm_s16le,rawvideo,wrapped_avframe,mpeg2video,dvvideo
  --disable-muxers
  --enable-muxer=mp4,mov,ipod,avi,matroska,flv,mp3,wav,image2,null,mpegts,md5,rawvideo,mpeg1system,mpeg2vob,mpeg2dvd,dv
  --disable-filters
  --enable-filter=format,aformat,null,anull,scale,aresample,trim,atrim,setpts,asetpts,fps,transpose,hflip,vflip,crop,pad,setparams,setsar,zscale,tonemap,colorspace,ssim,split,overlay,testsrc,testsrc2,rgbtestsrc,smptebars,color,sine,anullsrc,bwdif,idet,interlace,hstack
  --disable-bsfs
  --disable-decoder=av1,ass,ccaption,dvbsub,dvdsub,jacosub,microdvd,movtext,mpl2,pgssub,pjs,realtext,sami,srt,ssa,stl,subrip,subviewer,subviewer1,text,vplayer,webvtt,xsub
  --disable-doc --disable-ffplay --disable-ffprobe --enable-static --disable-shared
)

# --- libraries ---------------------------------------------------------------------------------
step_zlib() {
  cd "$work/src/zlib"
  make -f win32/Makefile.gcc PREFIX=$host- CFLAGS="-O3 -Wall $repro_cflags" -j"$jobs" libz.a
  mkdir -p "$prefix/include" "$prefix/lib"
  cp zlib.h zconf.h "$prefix/include/"
  cp libz.a "$prefix/lib/"
}

step_x264() {
  cd "$work/src/x264"
  CFLAGS="$repro_cflags" ./configure --host=$host --cross-prefix=$host- --prefix="$prefix" \
    --enable-static --disable-cli --enable-pic --bit-depth=8 --disable-opencl
  make -j"$jobs"
  make install-lib-static
}

step_dav1d() {
  cd "$work/src/dav1d"
  cat >cross.txt <<EOF
[binaries]
c = '$host-gcc'
cpp = '$host-g++'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
[built-in options]
c_args = ['$repro_cflags']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup build --cross-file cross.txt --prefix="$prefix" --libdir=lib --buildtype=release \
    --default-library=static -Denable_tools=false -Denable_tests=false
  ninja -C build -j"$jobs"
  ninja -C build install
}

step_zimg() {
  cd "$work/src/zimg"
  ./autogen.sh
  CFLAGS="$repro_cflags" CXXFLAGS="$repro_cflags -O2" \
    ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared
  make -j"$jobs"
  make install
}

step_configure() {
  cd "$work/src/ffmpeg"
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" ./configure "${ffmpeg_flags[@]}"
}

step_make() {
  cd "$work/src/ffmpeg"
  make -j"$jobs" ffmpeg.exe
  # Only Windows' own DLLs may be imported: the folder holds nothing else.
  local dlls
  dlls="$($host-objdump -p ffmpeg.exe | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')"
  echo "imports: $dlls"
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll|msvcrt.dll|bcrypt.dll|shell32.dll|user32.dll|advapi32.dll|ole32.dll|ws2_32.dll) ;;
      api-ms-win-*) ;;
      *) echo "ffmpeg.exe imports $dll, which Windows does not have"; return 1 ;;
    esac
  done
}

