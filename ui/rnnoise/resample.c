/* The resampler's multiply-add loop, in RNNoise's module so that it shares its memory: the
   tables and positions are made in TypeScript, once; this runs for every frame.
   output[e] = sum over k < stride of table[phase_start[e] + k] * history[oldest[e] + k], with
   stride a multiple of four. */
#include <wasm_simd128.h>

void resample(const float* table, const float* history, const int* oldest, const int* phase_start,
              int stride, float* output, int count) {
  for (int e = 0; e < count; e++) {
    const float* taps = table + phase_start[e];
    const float* samples = history + oldest[e];
    v128_t sum = wasm_f32x4_splat(0.0f);
    for (int k = 0; k < stride; k += 4)
      sum = wasm_f32x4_add(sum,
                           wasm_f32x4_mul(wasm_v128_load(taps + k), wasm_v128_load(samples + k)));
    output[e] = (wasm_f32x4_extract_lane(sum, 0) + wasm_f32x4_extract_lane(sum, 1)) +
                (wasm_f32x4_extract_lane(sum, 2) + wasm_f32x4_extract_lane(sum, 3));
  }
}
