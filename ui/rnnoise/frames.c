/* Native RNNoise on raw 32-bit float samples (within ±1, 48000 Hz): the reference that the
   worklet is compared with, and the native figure of the benchmark.
     frames < in.f32 > out.f32    denoise whole 480-sample frames; a last partial frame is dropped
     frames --bench N             print the mean nanoseconds of CPU time per frame over N frames
                                  of noise (CPU time, so that other work on the machine counts
                                  as little as it can) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "rnnoise.h"

enum { FRAME = 480 };

static int denoise_stream(void) {
  DenoiseState* state = rnnoise_create(NULL);
  float in[FRAME], out[FRAME];
  if (!state) return 1;
  while (fread(in, sizeof in[0], FRAME, stdin) == FRAME) {
    for (int i = 0; i < FRAME; i++) in[i] *= 32768.0f;
    rnnoise_process_frame(state, out, in);
    for (int i = 0; i < FRAME; i++) out[i] /= 32768.0f;
    if (fwrite(out, sizeof out[0], FRAME, stdout) != FRAME) return 1;
  }
  rnnoise_destroy(state);
  return 0;
}

static double cpu_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

enum { NOISE_FRAMES = 64 };

static int bench(long frames) {
  static float noise[NOISE_FRAMES][FRAME];
  DenoiseState* state = rnnoise_create(NULL);
  float out[FRAME];
  unsigned seed = 1;
  if (!state || frames <= 0) return 1;
  for (int f = 0; f < NOISE_FRAMES; f++)
    for (int i = 0; i < FRAME; i++) {
      seed = seed * 1103515245u + 12345u;
      noise[f][i] = ((float)(seed >> 16 & 0x7fff) / 16384.0f - 1.0f) * 3000.0f;
    }
  double start = cpu_seconds();
  for (long f = 0; f < frames; f++) rnnoise_process_frame(state, out, noise[f % NOISE_FRAMES]);
  double elapsed = cpu_seconds() - start;
  printf("%.0f\n", elapsed / frames * 1e9);
  rnnoise_destroy(state);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--bench") == 0) return bench(atol(argv[2]));
  if (argc == 1) return denoise_stream();
  fprintf(stderr, "usage: %s < in.f32 > out.f32 | %s --bench FRAMES\n", argv[0], argv[0]);
  return 2;
}
