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
# The libraries build side by side (build.sh starts each as soon as those it needs are installed):
# the subtitle renderer libass needs FreeType (glyphs), FriBidi (right-to-left text) and HarfBuzz
# (shaping: Arabic, Indic and other scripts whose letters change with their neighbours), and
# HarfBuzz reads fonts through FreeType.
libraries=(zlib x264 dav1d zimg freetype fribidi harfbuzz libass)
declare -A library_needs=([harfbuzz]="freetype" [libass]="freetype fribidi harfbuzz")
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
# adds by itself (the tool never names one). Subtitles: one track may be burned into the picture
# (text through libass, in the "subtitles" filter, with the file's attached fonts and Windows' own
# through DirectWrite, never fontconfig; pictures - VobSub, PGS, DVB - through overlay, sized to
# the output with scale's reference input, scale=rw:rh, since scale2ref is deprecated in 7.1), and
# text tracks are kept as MP4 text (movtext). Every subtitle decoder stays with the others;
# teletext and closed captions have none here and are left out by the tool. The subtitle encoders
# and muxers besides movtext, and the Cinepak and MS-MPEG4 encoders, are for the tests' own
# clips. FFmpeg's own AV1 decoder goes: it decodes only through hardware acceleration, which is
# off, so every AV1 picture is libdav1d's.
# Each name is FFmpeg's own (configure --list-muxers and the like): build.sh stops at one configure
# does not know, since configure itself would pass over it without a word. (The buffer and
# buffersink filters that connect a filter graph to the program are not configure's to choose:
# they are always built.) FFmpeg's C is compiled -O2 rather than configure's -O3 (its assembly,
# and x264's and dav1d's, is the same either way): on two cores make took 156 s instead of 171 s
# and ffmpeg.exe is 2.5 MB smaller, while the CPU of an encode (1080p H.264 to 720p x264 and AAC)
# was the same within the noise: -O2/-O3 = 1.015 (0.97 to 1.02 over five pairs), and of a decode
# 1.000 (0.93 to 1.01 over seven).
ffmpeg_flags=(
  --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- --pkg-config=pkg-config
  --pkg-config-flags=--static
  --extra-cflags=-I../../prefix/include
  --extra-ldflags="-static -L../../prefix/lib -Wl,--no-insert-timestamp"
  --disable-debug --disable-postproc --optflags=-O2
  --enable-gpl --enable-libx264 --enable-libdav1d --enable-libzimg --enable-zlib --enable-libass
  --disable-autodetect --disable-network --disable-hwaccels
  --disable-protocols --enable-protocol=file,pipe
  --disable-indevs --enable-indev=lavfi --disable-outdevs
  --disable-encoders
  --enable-encoder=libx264,aac,mpeg4,mp2,mjpeg,png,flv,ffv1,prores_ks,pcm_s16le,rawvideo,wrapped_avframe,mpeg2video,dvvideo,cinepak,msmpeg4v2,msmpeg4v3
  --enable-encoder=movtext,ass,ssa,subrip,srt,webvtt,dvdsub,dvbsub
  --disable-muxers
  --enable-muxer=mp4,mov,ipod,avi,matroska,flv,mp3,wav,image2,null,mpegts,md5,rawvideo,mpeg1system,mpeg2vob,mpeg2dvd,dv,ass,srt,webvtt,sup
  --disable-filters
  --enable-filter=format,aformat,null,anull,scale,aresample,trim,atrim,setpts,asetpts,fps,transpose,hflip,vflip,crop,pad,setparams,setsar,zscale,tonemap,colorspace,ssim,split,overlay,testsrc,testsrc2,rgbtestsrc,smptebars,color,sine,anullsrc,bwdif,idet,interlace,hstack,subtitles,ass
  --disable-bsfs
  --disable-decoder=av1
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
  write_cross_file
  meson_static -Denable_tools=false -Denable_tests=false
}

step_zimg() {
  cd "$work/src/zimg"
  ./autogen.sh
  CFLAGS="$repro_cflags" CXXFLAGS="$repro_cflags -O2" \
    ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared
  make -j"$jobs"
  make install
}

# A meson cross file for the host, with the reproducibility flags for C and C++; pkg-config finds
# the libraries built here and nothing of the build machine's.
write_cross_file() {
  cat >cross.txt <<EOF
[binaries]
c = '$host-gcc'
cpp = '$host-g++'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
nasm = 'nasm'
pkgconfig = 'pkg-config'
[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig']
[built-in options]
c_args = ['$repro_cflags']
cpp_args = ['$repro_cflags']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

meson_static() {
  meson setup build --cross-file cross.txt --prefix="$prefix" --libdir=lib --buildtype=release \
    --default-library=static --wrap-mode=nofallback "$@"
  ninja -C build -j"$jobs"
  ninja -C build install
}

# FreeType reads only what libass hands it (the file's attached fonts, and Windows' fonts that
# DirectWrite names): no compressed or PNG-coloured fonts' extra libraries, and no HarfBuzz of its
# own (HarfBuzz is built on FreeType, not the other way round).
step_freetype() {
  cd "$work/src/freetype"
  write_cross_file
  meson_static -Doptimization=2 -Dbrotli=disabled -Dbzip2=disabled -Dharfbuzz=disabled \
    -Dpng=disabled -Dzlib=disabled -Dtests=disabled
}

step_fribidi() {
  cd "$work/src/fribidi"
  write_cross_file
  meson_static -Doptimization=2 -Ddocs=false -Dbin=false -Dtests=false
}

# The library alone: none of its optional backends (Windows' own shapers among them: libass gives
# it FreeType faces), no tools, tests or subsetter. Meson only configures it (config.h, the
# generated headers, harfbuzz.pc); the library is HarfBuzz's own single-file build of itself,
# harfbuzz.cc, which includes every source file once: 20 s of one core here at -Os (26 s at
# -O2), where meson's build of the separate files (and of the subsetter, which cannot be left out
# of it) took some 330 core-seconds, most of it parsing the same headers again, and was the
# libraries' longest step on two cores. -Os, since shaping a subtitle line is no hot path. FreeType, FriBidi and libass at -O2 rather than meson's release -O3, for the same
# reason (libass's blending and blurring are its assembly either way).
step_harfbuzz() {
  cd "$work/src/harfbuzz"
  write_cross_file
  meson setup build --cross-file cross.txt --prefix="$prefix" --libdir=lib --buildtype=release \
    --default-library=static --wrap-mode=nofallback \
    -Dfreetype=enabled -Dglib=disabled -Dgobject=disabled -Dcairo=disabled \
    -Dchafa=disabled -Dicu=disabled -Dgraphite=disabled -Dgdi=disabled -Ddirectwrite=disabled \
    -Dcoretext=disabled -Dwasm=disabled -Dtests=disabled -Dintrospection=disabled \
    -Ddocs=disabled -Dutilities=disabled -Dbenchmark=disabled
  $host-g++ -std=c++11 -Os -fno-exceptions -fno-rtti -fno-threadsafe-statics \
    -fvisibility-inlines-hidden -Wa,-mbig-obj -DHAVE_CONFIG_H -Ibuild -Ibuild/src -Isrc \
    $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags freetype2) $repro_cflags \
    -c src/harfbuzz.cc -o build/harfbuzz.o
  rm -f build/libharfbuzz.a
  $host-ar rcD build/libharfbuzz.a build/harfbuzz.o
  mkdir -p "$prefix/include/harfbuzz" "$prefix/lib/pkgconfig"
  cp src/hb.h src/hb-*.h "$prefix/include/harfbuzz/"
  cp build/src/hb-*.h "$prefix/include/harfbuzz/"
  rm -f "$prefix"/include/harfbuzz/hb-subset*.h
  cp build/libharfbuzz.a "$prefix/lib/"
  cp build/meson-private/harfbuzz.pc "$prefix/lib/pkgconfig/"
}

# Fonts that a file names but does not attach come from Windows through DirectWrite (libass loads
# dwrite.dll when it first needs it, so ffmpeg.exe imports only GDI for it); no fontconfig.
step_libass() {
  cd "$work/src/libass"
  write_cross_file
  meson_static -Doptimization=2 -Dfontconfig=disabled -Ddirectwrite=enabled \
    -Dcoretext=disabled -Dlibunibreak=disabled -Dasm=enabled -Drequire-system-font-provider=true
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
      kernel32.dll|msvcrt.dll|bcrypt.dll|shell32.dll|user32.dll|advapi32.dll|ole32.dll|ws2_32.dll|gdi32.dll) ;;
      api-ms-win-*) ;;
      *) echo "ffmpeg.exe imports $dll, which Windows does not have"; return 1 ;;
    esac
  done
}

