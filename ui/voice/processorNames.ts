export const RNNOISE_PROCESSOR = "quib-rnnoise";
export const ANALYSIS_PROCESSOR = "quib-voice-analysis";
