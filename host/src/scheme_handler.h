#pragma once

#include <QWebEngineUrlSchemeHandler>
#include <string>

#include "assets.h"

namespace quib {

// Answers quib://app/ requests from the built-in asset table.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  SchemeHandler(AssetTable table, std::string policy, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Registers the scheme with the engine; must run before the application object exists.
  static void registerScheme();

 private:
  AssetTable table_;
  std::string policy_;
};

}  // namespace quib
