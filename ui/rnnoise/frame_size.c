/* The frame length these sources hard-code (FRAME_SIZE in denoise.c); the worklet checks it. */
int rnnoise_get_frame_size(void) {
  return 480;
}
