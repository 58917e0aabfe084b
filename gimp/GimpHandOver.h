#pragma once

/* The image editor's plug-in hands its pixels to the program through the same exchange-file
   units as the filter plug-in; this is the C face of that hand-over for the plug-in's C part. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum
{
  HALVORA_HAND_OVER_COPIED,    /* the program ended with OK: Pixels hold its result */
  HALVORA_HAND_OVER_CANCELLED, /* the program ended otherwise: Pixels are untouched */
  HALVORA_HAND_OVER_FAILED     /* nothing was handed over or back: *Message says why */
} THalvoraHandOver;

/* Writes Width x Height pixels of Planes bytes (red, green, blue first; rows without padding)
   at Left, Top of the layer into an exchange file, starts the program on it, waits while
   calling Serve(Data) about every 10 ms and copies red, green and blue back into Pixels when
   the program ends with 0 (or, when the editor took its exit status, has rewritten the file);
   any further plane keeps its bytes. The exchange file is deleted in
   every case. On failure *Message receives a text in the user's language, to be released with
   free(). */
THalvoraHandOver HalvoraHandOver(uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Planes, int32_t Left,
                                 int32_t Top, void (*Serve)(void* Data), void* Data, char** Message);

#ifdef __cplusplus
}
#endif
