# How ffmpeg.exe is built: FFmpeg's configure line and the build of each library linked into it.
# Sourced by build.sh, which sets work (the unpacked sources under $work/src/NAME), prefix (where
# the libraries are installed), jobs and host. The cache key covers this file and the pins, so
# any change here builds anew; build.sh itself (fetching, checking, the notice) is not part of it.

# What this tool needs of FFmpeg and nothing more. Every decoder, demuxer, parser and bitstream
# filter stays: a user may drop anything. No network protocol, no capture or output device (the
# lavfi "device" is FFmpeg's own test-picture source, which the tests and benchmarks use), no
# hardware probing, no library found by chance on the build machine. Encoders, muxers and filters:
# those of the tool's command lines (libx264, aac, mp4, scale, transpose, zscale, tonemap...),
# those FFmpeg inserts by itself (format conversion, resampling, autorotation, trimming), and those
# the tests and benchmarks make their sample clips and measurements with.
ffmpeg_flags=(
  --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- --pkg-config=pkg-config
  --pkg-config-flags=--static --extra-ldflags=-static
  --enable-gpl --enable-libx264 --enable-libdav1d --enable-libzimg --enable-zlib
  --disable-autodetect --disable-network --disable-hwaccels
  --disable-protocols --enable-protocol=file,pipe
  --disable-indevs --enable-indev=lavfi --disable-outdevs
  --disable-encoders
  --enable-encoder=libx264,aac,mpeg4,mp2,mjpeg,png,flv,ffv1,prores_ks,pcm_s16le,rawvideo,wrapped_avframe
  --disable-muxers
  --enable-muxer=mp4,mov,ipod,avi,matroska,flv,mxf,mp3,wav,image2,null,mpegts,framecrc,framemd5,md5
  --disable-filters
  --enable-filter=buffer,buffersink,abuffer,abuffersink,format,aformat,null,anull,scale,aresample,trim,atrim,setpts,asetpts,fps,transpose,hflip,vflip,rotate,crop,pad,setparams,setsar,setdar,zscale,tonemap,colorspace,ssim,psnr,split,asplit,concat,overlay,loop,aloop,apad,volume,showinfo,drawbox,testsrc,testsrc2,rgbtestsrc,yuvtestsrc,smptebars,smptehdbars,color,sine,anullsrc
  --disable-doc --disable-ffplay --disable-ffprobe --enable-static --disable-shared
)

# --- libraries ---------------------------------------------------------------------------------
build_zlib() {
  cd "$work/src/zlib"
  make -f win32/Makefile.gcc PREFIX=$host- -j"$jobs" libz.a
  mkdir -p "$prefix/include" "$prefix/lib"
  cp zlib.h zconf.h "$prefix/include/"
  cp libz.a "$prefix/lib/"
}

build_x264() {
  cd "$work/src/x264"
  ./configure --host=$host --cross-prefix=$host- --prefix="$prefix" --enable-static \
    --disable-cli --enable-pic --bit-depth=8 --disable-opencl
  make -j"$jobs"
  make install-lib-static
}

build_dav1d() {
  cd "$work/src/dav1d"
  cat >cross.txt <<EOF
[binaries]
c = '$host-gcc'
cpp = '$host-g++'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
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

build_zimg() {
  cd "$work/src/zimg"
  ./autogen.sh
  ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared
  make -j"$jobs"
  make install
}

configure_ffmpeg() {
  cd "$work/src/ffmpeg"
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" ./configure --prefix="$prefix" \
    --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" "${ffmpeg_flags[@]}"
}

make_ffmpeg() {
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

