/* RNNoise's network (rnn.c) for WebAssembly with 128-bit SIMD: the same layers on the same
   weights, with the matrix products vectorised across neurons. Each neuron's sum still
   adds its terms one at a time in the order rnn.c adds them, so the results are the same
   floats as rnn.c's (built without contraction), and the activations are rnn.c's own.
   Derived from rnn.c: Copyright (c) 2008-2011 Octasic Inc., 2012-2017 Jean-Marc Valin, under
   the BSD licence in build/third-party/rnnoise/COPYING. */
#include <math.h>
#include <stdlib.h>
#include <wasm_simd128.h>

#include "arch.h"
#include "common.h"
#include "opus_types.h"
#include "rnn.h"
#include "rnn_data.h"
#include "tansig_table.h"

static OPUS_INLINE float tansig_approx(float x) {
  int i;
  float y, dy;
  float sign = 1;
  /* Tests are reversed to catch NaNs */
  if (!(x < 8)) return 1;
  if (!(x > -8)) return -1;
  if (celt_isnan(x)) return 0;
  if (x < 0) {
    x = -x;
    sign = -1;
  }
  i = (int)floor(.5f + 25 * x);
  x -= .04f * i;
  y = tansig_table[i];
  dy = 1 - y * y;
  y = y + x * dy * (1 - y * x);
  return sign * y;
}

static OPUS_INLINE float sigmoid_approx(float x) {
  return (float)(.5 + .5 * tansig_approx(.5f * x));
}

static OPUS_INLINE float relu(float x) {
  return x < 0 ? 0 : x;
}

static OPUS_INLINE float activate(int activation, float x) {
  if (activation == ACTIVATION_SIGMOID) return sigmoid_approx(x);
  if (activation == ACTIVATION_TANH) return tansig_approx(x);
  return relu(x);
}

/* Float copies of the 8-bit weight tables, made on first use and kept: widening and converting
   the bytes in the inner loops costs more than reading four times as many bytes. */
enum { MAX_TABLES = 16 };
static struct {
  const rnn_weight* bytes;
  float* floats;
} tables[MAX_TABLES];

static const float* float_weights(const rnn_weight* bytes, int count) {
  int t = 0;
  for (; t < MAX_TABLES && tables[t].bytes; t++)
    if (tables[t].bytes == bytes) return tables[t].floats;
  float* floats = t < MAX_TABLES ? malloc(sizeof(float) * count) : 0;
  /* No way to report it from here: the trap stops the module, whose caller then passes the
     sound through unprocessed. */
  if (!floats) __builtin_trap();
  for (int i = 0; i < count; i++) floats[i] = bytes[i];
  tables[t].bytes = bytes;
  tables[t].floats = floats;
  return floats;
}

/* sums[i] += weights[j * stride + i] * x[j] (then * scale[j] where scale is given) for each
   j < count in turn, for the n neurons i < n. */
static OPUS_INLINE void accumulate(float* sums, int n, const float* weights, int stride,
                                   const float* x, const float* scale, int count) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    v128_t a0 = wasm_v128_load(sums + i), a1 = wasm_v128_load(sums + i + 4);
    v128_t a2 = wasm_v128_load(sums + i + 8), a3 = wasm_v128_load(sums + i + 12);
    for (int j = 0; j < count; j++) {
      const float* w = weights + j * stride + i;
      v128_t xj = wasm_f32x4_splat(x[j]);
      v128_t p0 = wasm_f32x4_mul(wasm_v128_load(w), xj);
      v128_t p1 = wasm_f32x4_mul(wasm_v128_load(w + 4), xj);
      v128_t p2 = wasm_f32x4_mul(wasm_v128_load(w + 8), xj);
      v128_t p3 = wasm_f32x4_mul(wasm_v128_load(w + 12), xj);
      if (scale) {
        v128_t sj = wasm_f32x4_splat(scale[j]);
        p0 = wasm_f32x4_mul(p0, sj);
        p1 = wasm_f32x4_mul(p1, sj);
        p2 = wasm_f32x4_mul(p2, sj);
        p3 = wasm_f32x4_mul(p3, sj);
      }
      a0 = wasm_f32x4_add(a0, p0);
      a1 = wasm_f32x4_add(a1, p1);
      a2 = wasm_f32x4_add(a2, p2);
      a3 = wasm_f32x4_add(a3, p3);
    }
    wasm_v128_store(sums + i, a0);
    wasm_v128_store(sums + i + 4, a1);
    wasm_v128_store(sums + i + 8, a2);
    wasm_v128_store(sums + i + 12, a3);
  }
  for (; i + 4 <= n; i += 4) {
    v128_t a = wasm_v128_load(sums + i);
    for (int j = 0; j < count; j++) {
      v128_t p = wasm_f32x4_mul(wasm_v128_load(weights + j * stride + i), wasm_f32x4_splat(x[j]));
      if (scale) p = wasm_f32x4_mul(p, wasm_f32x4_splat(scale[j]));
      a = wasm_f32x4_add(a, p);
    }
    wasm_v128_store(sums + i, a);
  }
  for (; i < n; i++) {
    float sum = sums[i];
    for (int j = 0; j < count; j++) {
      float p = weights[j * stride + i] * x[j];
      if (scale) p *= scale[j];
      sum += p;
    }
    sums[i] = sum;
  }
}

static void start_sums(float* sums, const rnn_weight* bias, int n) {
  for (int i = 0; i < n; i++) sums[i] = bias[i];
}

static void compute_dense(const DenseLayer* layer, float* output, const float* input) {
  int M = layer->nb_inputs;
  int N = layer->nb_neurons;
  start_sums(output, layer->bias, N);
  accumulate(output, N, float_weights(layer->input_weights, M * N), N, input, 0, M);
  for (int i = 0; i < N; i++) output[i] = activate(layer->activation, WEIGHTS_SCALE * output[i]);
}

static void compute_gru(const GRULayer* gru, float* state, const float* input) {
  int M = gru->nb_inputs;
  int N = gru->nb_neurons;
  int stride = 3 * N;
  /* The update gates, then the reset gates, then the candidate outputs. */
  float sums[3 * MAX_NEURONS];
  float *z = sums, *r = sums + N, *h = sums + 2 * N;
  const float* input_weights = float_weights(gru->input_weights, M * stride);
  const float* recurrent_weights = float_weights(gru->recurrent_weights, N * stride);
  start_sums(sums, gru->bias, 3 * N);
  accumulate(z, 2 * N, input_weights, stride, input, 0, M);
  accumulate(z, 2 * N, recurrent_weights, stride, state, 0, N);
  for (int i = 0; i < 2 * N; i++) z[i] = sigmoid_approx(WEIGHTS_SCALE * z[i]);
  accumulate(h, N, input_weights + 2 * N, stride, input, 0, M);
  accumulate(h, N, recurrent_weights + 2 * N, stride, state, r, N);
  for (int i = 0; i < N; i++) {
    float sum = activate(gru->activation, WEIGHTS_SCALE * h[i]);
    h[i] = z[i] * state[i] + (1 - z[i]) * sum;
  }
  for (int i = 0; i < N; i++) state[i] = h[i];
}

#define INPUT_SIZE 42

void compute_rnn(RNNState* rnn, float* gains, float* vad, const float* input) {
  int i;
  float dense_out[MAX_NEURONS];
  float noise_input[MAX_NEURONS * 3];
  float denoise_input[MAX_NEURONS * 3];
  compute_dense(rnn->model->input_dense, dense_out, input);
  compute_gru(rnn->model->vad_gru, rnn->vad_gru_state, dense_out);
  compute_dense(rnn->model->vad_output, vad, rnn->vad_gru_state);
  for (i = 0; i < rnn->model->input_dense_size; i++) noise_input[i] = dense_out[i];
  for (i = 0; i < rnn->model->vad_gru_size; i++)
    noise_input[i + rnn->model->input_dense_size] = rnn->vad_gru_state[i];
  for (i = 0; i < INPUT_SIZE; i++)
    noise_input[i + rnn->model->input_dense_size + rnn->model->vad_gru_size] = input[i];
  compute_gru(rnn->model->noise_gru, rnn->noise_gru_state, noise_input);

  for (i = 0; i < rnn->model->vad_gru_size; i++) denoise_input[i] = rnn->vad_gru_state[i];
  for (i = 0; i < rnn->model->noise_gru_size; i++)
    denoise_input[i + rnn->model->vad_gru_size] = rnn->noise_gru_state[i];
  for (i = 0; i < INPUT_SIZE; i++)
    denoise_input[i + rnn->model->vad_gru_size + rnn->model->noise_gru_size] = input[i];
  compute_gru(rnn->model->denoise_gru, rnn->denoise_gru_state, denoise_input);
  compute_dense(rnn->model->denoise_output, gains, rnn->denoise_gru_state);
}
