#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "build_settings.h"
#include "single_instance.h"
#include "updates.h"

namespace quib {

// The update facility of this build, or none: without an endpoint and a public key, or when this
// copy cannot install updates, every check answers "off".
std::optional<UpdateFacility> updateFacility(const BuildSettings& settings, const QString& program,
                                             const QStringList& arguments,
                                             StartAndExit startAndExit);

// Ends the program into the new version, on the window thread: gives up the single-instance claim
// (so that the new process does not hand its start back to this one), starts `launch` detached in
// `workingFolder`, then exits the message loop, after which the exit clean-up runs. When the start
// fails the claim is taken back and the error answered. Called from a worker, it waits.
StartAndExit startAndExitOnWindowThread(SingleInstance& instance, QStringList arguments,
                                        QString workingFolder);

}  // namespace quib
