#pragma once

// SDL streams over data of ours. SDL calls back the source's static `read` and `seek`
// (with SDL's own signatures) with the stream, whose `hidden.unknown.data1` is the
// source; the stream never writes, and closing it frees it. The source must outlive it.

#include <SDL.h>

namespace ext {

template <class Source>
SDL_RWops* open_stream(Source& source) {
  SDL_RWops* stream = SDL_AllocRW();
  if (!stream) return nullptr;
  stream->seek = Source::seek;
  stream->read = Source::read;
  stream->write = [](SDL_RWops*, const void*, int, int) { return -1; };
  stream->close = [](SDL_RWops* context) {
    SDL_FreeRW(context);
    return 0;
  };
  stream->hidden.unknown.data1 = &source;
  return stream;
}

template <class Source>
Source& stream_source(SDL_RWops* context) {
  return *static_cast<Source*>(context->hidden.unknown.data1);
}

} // namespace ext
