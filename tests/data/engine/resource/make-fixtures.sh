#!/bin/sh
# Regenerates the resource fixtures in this folder (needs ffmpeg with libvorbis and
# libmp3lame). The outputs are committed, so the tests never run this.
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Sounds. Mixed-case names on purpose: the loader finds them without regard to case.
mkdir -p sound
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.1" -ac 1 -c:a pcm_s16le sound/Kick.WAV
# Only an OGG exists: charts ask for bgm.wav.
ff -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=0.5" -ac 2 -c:a libvorbis -q:a 0 BGM.ogg
# Half a second at the mixer's own rate, and one at 32 kHz.
ff -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=0.5" -ac 2 -c:a libmp3lame -b:a 64k hit.mp3
ff -f lavfi -i "sine=frequency=550:sample_rate=32000:duration=0.5" -ac 1 -c:a libmp3lame -b:a 32k Voice.MP3
# Tones whose pitch and length the tests measure: half a second of 1000 Hz, and in stereo
# 1500 Hz on the right. 8 and 11.025 kHz MP3s are MPEG-2.5.
tone() { echo "sine=frequency=1000:sample_rate=$1:duration=0.5"; }
stereo() { echo "$(tone "$1")[l];sine=frequency=1500:sample_rate=$1:duration=0.5[r];[l][r]join=inputs=2:channel_layout=stereo"; }
ff -f lavfi -i "$(stereo 48000)" -c:a libvorbis -q:a 0 tone48k.ogg
ff -f lavfi -i "$(tone 96000)" -c:a libvorbis -q:a 0 tone96k.ogg
ff -f lavfi -i "$(tone 8000)" -c:a libmp3lame -b:a 24k tone8k.mp3
ff -f lavfi -i "$(tone 11025)" -c:a libmp3lame -b:a 24k tone11k.mp3
ff -f lavfi -i "$(stereo 48000)" -c:a libmp3lame -b:a 64k tone48k.mp3
ff -f lavfi -i "$(tone 8000)" -c:a flac tone8k.flac
# Two seconds, cut to its first 40 % at a byte that is no frame boundary.
ff -f lavfi -i "sine=frequency=770:sample_rate=44100:duration=2" -ac 2 -c:a libmp3lame -b:a 64k long.tmp.mp3
size=$(wc -c < long.tmp.mp3)
head -c $((size * 2 / 5 + 77)) long.tmp.mp3 > truncated.mp3
rm long.tmp.mp3
# Cut inside its first frame (behind the 45-byte ID3 tag): no sound in it at all.
head -c 200 hit.mp3 > cutframe.mp3

# Images, 16 by 16, each with a stem of its own (a request for x.png would find any x.*): the left half pure black, the right half red (0xe02010).
halves="color=c=0xe02010:size=16x16:duration=0.04,format=rgb24[r];color=c=black:size=8x16:duration=0.04,format=rgb24[k];[r][k]overlay=x=0:y=0:format=rgb"
ff -f lavfi -i "$halves" -frames:v 1 -pix_fmt bgr24 bitmap.bmp
ff -f lavfi -i "$halves" -frames:v 1 -pix_fmt rgb24 Portable.PNG
ff -f lavfi -i "$halves" -frames:v 1 -q:v 1 -pix_fmt yuvj444p photo.jpg
ff -f lavfi -i "$halves,split[a][b];[a]palettegen=max_colors=4:reserve_transparent=0[p];[b][p]paletteuse" \
   -frames:v 1 palette.gif
# RGBA, no black: the left half green (0x20c040) at alpha 64, the right half blue (0x2040e0), opaque.
ff -f lavfi -i "color=c=black:size=16x16:duration=0.04,format=rgba,geq=r=32:g='if(lt(X,8),192,64)':b='if(lt(X,8),64,224)':a='if(lt(X,8),64,255)'" \
   -frames:v 1 -pix_fmt rgba alpha.png

# Half a second of movie, 64 by 64, all one colour (0x3060c0). ffmpeg's default program
# stream does not decode in SMPEG; this muxing does. With ffmpeg's default GOP of 12 a
# clip this short makes SMPEG's video reader memcpy overlapping ranges (AddressSanitizer
# stops on it), so the GOP is 24.
ff -f lavfi -i "color=c=0x3060c0:size=64x64:rate=24:duration=0.5" \
   -c:v mpeg1video -q:v 4 -g 24 -f mpeg -muxrate 2M clip.mpg
# The same clip cut short: its pack and system headers with no packet after them (SMPEG
# reads such data round and round unless stopped at its end), and its first 1000 bytes,
# which end inside the second packet.
head -c 27 clip.mpg > headers.mpg
head -c 1000 clip.mpg > cutshort.mpg

# Corrupt files of each kind, again with stems of their own: a plausible start, then junk.
printf 'this is not an mp3 at all\n%.0s' 1 2 3 4 5 6 7 8 > junk.mp3
printf 'RIFF\044\000\000\000WAVEfmt junk' > badwave.wav
printf 'OggS\000\002junk junk junk' > badvorbis.ogg
printf 'BM\066\000\000\000junk junk' > badbitmap.bmp
printf '\211PNG\r\n\032\njunk junk junk' > badpng.png
printf '\377\330\377\340junk junk junk' > badjpeg.jpg
printf 'GIF89ajunk' > badgif.gif
printf 'junk junk junk junk junk junk\n' > badmovie.mpg

# Sound in one channel of 5.1 only, the centre: mixed down, both sides hear it. FLAC keeps
# the WAV order of channels, Vorbis has its own.
ff -f lavfi -i "$(tone 44100)" -af "pan=5.1|FC=c0" -c:a flac centre51.flac
ff -f lavfi -i "$(tone 44100)" -af "pan=5.1|FC=c0" -c:a libvorbis -q:a 0 centre51.ogg

# Headers of sounds far longer than their files. A FLAC header (STREAMINFO, from byte 8)
# holds the rate in bytes 18 to 20 and the length in samples in the low nibble of byte 21
# and bytes 22 to 25; these are 16-bit mono, so the other bits here are known.
patch() { printf "$2" | dd of="$1" bs=1 seek="$3" conv=notrunc status=none; }
# 1000 frames that the header says come at 1 Hz: 1000 seconds.
ff -f lavfi -i "anullsrc=sample_rate=8000:channel_layout=mono" -t 0.125 -c:a flac hertz1.flac
patch hertz1.flac '\000\000\020' 18
# 16 minutes of silence, in large frames to keep the file small, with its length in the
# header and without it; and a short tone without its length.
ff -f lavfi -i "anullsrc=sample_rate=8000:channel_layout=mono" -t 960 -c:a flac -frame_size 32768 sixteen.flac
cp sixteen.flac sixteen-nolength.flac
# 14 minutes of it: within the limit, and 148 MB in the mixer's format.
ff -f lavfi -i "anullsrc=sample_rate=8000:channel_layout=mono" -t 840 -c:a flac -frame_size 32768 fourteen.flac
patch sixteen-nolength.flac '\360\000\000\000\000' 21
# A minute of silence in a small file: what loading it takes is the sound's own memory.
ff -f lavfi -i "anullsrc=sample_rate=44100:channel_layout=mono" -t 60 -c:a flac -frame_size 32768 minute.flac
cp tone8k.flac tone8k-nolength.flac
patch tone8k-nolength.flac '\360\000\000\000\000' 21
