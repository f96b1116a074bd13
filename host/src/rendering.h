#pragma once

namespace quib {

// Where the system has no GPU to draw with, Qt and the engine would emulate one with Mesa's
// software OpenGL (llvmpipe), which maps about 40 MiB of LLVM and driver into the program for no
// gain. Qt Quick's software renderer then draws the webview instead, with no OpenGL loaded at all.
class RendererChoice {
 public:
  // Before the QApplication exists. A choice made in the environment (QT_QUICK_BACKEND,
  // QT_XCB_GL_INTEGRATION) stands.
  explicit RendererChoice(bool drawsInSoftware);

  // Once the QApplication exists: the programs Quib starts (a browser for a link) do not inherit
  // the choice.
  void applied();

 private:
  bool setEnvironment_ = false;
};

}  // namespace quib
