#!/bin/sh
# Regenerates the movie fuzzer's seed corpus in corpus/movie_fuzzer (needs ffmpeg): a few KB
# each, of the kinds SMPEG reads. The outputs are committed.
set -eu
cd "$(dirname "$0")/corpus/movie_fuzzer"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
# Eight frames, 32 by 32, a box moving over a background: I, P and B pictures.
video="color=c=0x3060c0:size=32x32:rate=24:duration=0.34[bg];color=c=0xf0e020:size=8x16:rate=24[fg];[bg][fg]overlay=x='t*64':y=8:shortest=1"
# A program stream (ffmpeg's default muxing does not decode in SMPEG; this one does).
ff -f lavfi -i "$video" -c:v mpeg1video -q:v 8 -g 4 -bf 1 -f mpeg -muxrate 2M program.mpg
# Bare video streams, MPEG-1 and MPEG-2.
ff -f lavfi -i "$video" -c:v mpeg1video -q:v 8 -g 4 -bf 1 -f mpeg1video mpeg1.m1v
ff -f lavfi -i "$video" -c:v mpeg2video -q:v 8 -g 4 -bf 1 -f mpeg2video mpeg2.m2v
# audio-sync-in-junk.mpg is not made here: the fuzzer found it (junk with an audio frame's
# sync, then packs of audio and padding). Kept as a seed, so that every run checks it.
