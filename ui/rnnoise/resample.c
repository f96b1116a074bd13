/* The resampler's multiply-add loop, in RNNoise's module so that it shares its memory: the
   tables and positions are made in TypeScript, once; this runs for every frame.
   output[e] = sum over k < stride of table[phase_start[e] + k] * history[oldest[e] + k], with
   stride a multiple of four. */
#include <wasm_simd128.h>

static inline v128_t taps_times_samples(const float* table, const float* history, int phase_start,
                                        int oldest, int k) {
  return wasm_f32x4_mul(wasm_v128_load(table + phase_start + k),
                        wasm_v128_load(history + oldest + k));
}

static inline float lanes_sum(v128_t sum) {
  return (wasm_f32x4_extract_lane(sum, 0) + wasm_f32x4_extract_lane(sum, 1)) +
         (wasm_f32x4_extract_lane(sum, 2) + wasm_f32x4_extract_lane(sum, 3));
}

void resample(const float* table, const float* history, const int* oldest, const int* phase_start,
              int stride, float* output, int count) {
  int e = 0;
  /* Four outputs at a time: each sum is one chain of additions, which keeps the processor
     waiting on the one before; four chains side by side keep it busy. */
  for (; e + 4 <= count; e += 4) {
    v128_t s0 = wasm_f32x4_splat(0.0f), s1 = s0, s2 = s0, s3 = s0;
    for (int k = 0; k < stride; k += 4) {
      s0 = wasm_f32x4_add(s0, taps_times_samples(table, history, phase_start[e], oldest[e], k));
      s1 = wasm_f32x4_add(s1,
                          taps_times_samples(table, history, phase_start[e + 1], oldest[e + 1], k));
      s2 = wasm_f32x4_add(s2,
                          taps_times_samples(table, history, phase_start[e + 2], oldest[e + 2], k));
      s3 = wasm_f32x4_add(s3,
                          taps_times_samples(table, history, phase_start[e + 3], oldest[e + 3], k));
    }
    output[e] = lanes_sum(s0);
    output[e + 1] = lanes_sum(s1);
    output[e + 2] = lanes_sum(s2);
    output[e + 3] = lanes_sum(s3);
  }
  for (; e < count; e++) {
    v128_t sum = wasm_f32x4_splat(0.0f);
    for (int k = 0; k < stride; k += 4)
      sum = wasm_f32x4_add(sum, taps_times_samples(table, history, phase_start[e], oldest[e], k));
    output[e] = lanes_sum(sum);
  }
}
