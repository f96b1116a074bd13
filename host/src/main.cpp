// The desktop program: single instance, the main window with the webview, the tray, the host
// commands and events, and the quit routine.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "app_mark.h"
#include "app_origin.h"
#include "assets.h"
#include "attention.h"
#include "bridge.h"
#include "build_settings.h"
#include "commands.h"
#include "downloads.h"
#include "links.h"
#include "main_window.h"
#include "platform.h"
#include "push_to_talk.h"
#include "rendering.h"
#include "scheme_handler.h"
#include "single_instance.h"
#include "startup.h"
#include "tray.h"
#include "tray_watch.h"
#include "update_setup.h"
#include "updates.h"
#include "vault.h"
#include "window_attention.h"
#include "window_routines.h"

namespace {

using namespace quib;

// Passed to the engine as they stand; Chromium ignores the features it does not know.
constexpr const char* kBrowserArguments[] = {
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
    "--autoplay-policy=no-user-gesture-required",
};

// Exits the program within 3 seconds of the quit, whatever the page does by then. The page has
// most of that time for its before-quit work; then the orderly exit runs on the window thread,
// and should that thread not get to it (or not finish it) in time, the process ends anyway.
class QuitTimer {
 public:
  static constexpr std::chrono::milliseconds kPageTime{2500};
  static constexpr std::chrono::milliseconds kLimit{3000};

  ~QuitTimer() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    if (thread_.joinable()) return;
    const auto started = std::chrono::steady_clock::now();
    thread_ = std::thread([this, started] {
      std::unique_lock lock(mutex_);
      const auto stopped = [this] { return stopped_; };
      if (wake_.wait_until(lock, started + kPageTime, stopped)) return;
      std::cerr << "the page did not finish its before-quit work in time" << std::endl;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
      if (wake_.wait_until(lock, started + kLimit, stopped)) return;
      std::_Exit(0);
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

QString webviewFolder(QStandardPaths::StandardLocation base, const BuildSettings& settings) {
  return QStandardPaths::writableLocation(base) + QLatin1Char('/') +
         QString::fromStdString(settings.appId) + QStringLiteral("/webview");
}

// The persistent per-user profile; its folder keeps the page's local storage across runs and
// updates.
QWebEngineProfile* createProfile(const BuildSettings& settings, QObject* parent) {
  auto* profile = new QWebEngineProfile(QStringLiteral("webview"), parent);
  profile->setPersistentStoragePath(webviewFolder(QStandardPaths::GenericDataLocation, settings));
  profile->setCachePath(webviewFolder(QStandardPaths::GenericCacheLocation, settings));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  // Qt's own setting overrides the engine's autoplay switch, so it says the same: ringing and
  // call audio play without a prior gesture.
  profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  // The copy buttons write the clipboard when the user presses them; reading it stays off. The
  // profile's only page stays on the app's own origin (AppPage), so no other origin gets this.
  profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  return profile;
}

QWebEngineScript bridgeScript(const QString& source) {
  QWebEngineScript script;
  script.setName(QStringLiteral("quib-bridge"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

int fail(const Error& error) {
  std::cerr << "the app could not start: " << error.message << std::endl;
  return 1;
}

int run(int argc, char** argv) {
  // Qt WebEngine reads the engine's switches after --webEngineArgs (and from
  // QTWEBENGINE_CHROMIUM_FLAGS); the program's own arguments stay before it.
  std::vector<char*> engineArguments(argv, argv + argc);
  engineArguments.push_back(const_cast<char*>("--webEngineArgs"));
  for (const char* argument : kBrowserArguments) {
    engineArguments.push_back(const_cast<char*>(argument));
  }
  int engineArgumentCount = static_cast<int>(engineArguments.size());
  engineArguments.push_back(nullptr);

  SchemeHandler::registerScheme();
  RendererChoice renderer(drawsInSoftware());
  QApplication app(engineArgumentCount, engineArguments.data());
  renderer.applied();
  QApplication::setApplicationName(QStringLiteral("Quib"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Task switchers and the window's frame show the mark at whatever size they use.
  QApplication::setWindowIcon(appMarkIcon());
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  const BuildSettings settings = buildSettings();

  // 1. Single instance.
  SingleInstance instance(instanceAddress(QString::fromStdString(settings.appId)));
  auto claimed = instance.claim(arguments, QDir::currentPath());
  if (!claimed) return fail(claimed.error());
  if (claimed.value() == SingleInstance::Role::handedOver) return 0;

  // 2. The update facility, when the build carries an updater configuration.
  Updates updates(
      updateFacility(settings, QCoreApplication::applicationFilePath(), arguments,
                     startAndExitOnWindowThread(instance, arguments, QDir::currentPath())),
      std::cerr);

  // 3. Host states, host commands, window handlers.
  Attention attention;
  std::unique_ptr<CredentialStore> sessionCredential = sessionCredentialStore();
  std::unique_ptr<StartupEntry> startup = startupEntry();
  CommandContext context{attention, *sessionCredential, updates, [] { QCoreApplication::exit(0); }};
  context.startup = startup.get();
  context.programPath = runningProgramPath;
  // Presses go out on the window thread, through the bridge once it exists.
  Bridge* events = nullptr;
  auto pushToTalk = startPushToTalk([&events](bool down) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&events, down] {
          Result<void> sent = events ? events->emitEvent(QStringLiteral("push-to-talk"), down)
                                     : Error{"no page is connected to the host"};
          if (!sent) {
            std::cerr << "push-to-talk event was not delivered: " << sent.error().message
                      << std::endl;
          }
        },
        Qt::QueuedConnection);
  });
  if (!pushToTalk) return fail(pushToTalk.error());
  context.pushToTalk = pushToTalk.value().get();
  std::unique_ptr<UrlOpener> links = systemUrlOpener();
  context.links = links.get();
  Dispatcher dispatcher(hostCommands(), context,
                        {[](Task task) { QThreadPool::globalInstance()->start(std::move(task)); },
                         [](Task task) {
                           QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                                     Qt::QueuedConnection);
                         }});

  const QString script =
      bridgeScriptSource(settings, platformName(), reachName(pushToTalk.value()->reach()));
  if (script.isEmpty()) return fail(Error{"the host bridge script is missing from the program"});
  const std::string policy = contentSecurityPolicy(settings, scriptHashSource(script));

  // 4. The main window and its webview, hidden, loading the start page.
  QWebEngineProfile* profile = createProfile(settings, &app);
  profile->installUrlSchemeHandler(kAppScheme, new SchemeHandler(builtInAssets(), policy, profile));
  saveDownloadsToDownloadFolder(*profile, std::cerr);
  auto window = std::make_unique<MainWindow>(
      profile, WindowPlaceFile(windowPlacePath(QString::fromStdString(settings.appId))));
  AppPage& page = window->page();
  page.scripts().insert(bridgeScript(script));
  Bridge bridge(dispatcher, page);
  events = &bridge;
  QWebChannel channel;
  channel.registerObject(QStringLiteral("quib"), &bridge);
  page.setWebChannel(&channel);

  std::unique_ptr<WindowShell> shell = windowShellFor(*window);
  std::unique_ptr<WindowAttention> windowAttention = windowAttentionFor(*window);
  context.windowShell = shell.get();
  context.windowAttention = windowAttention.get();
  auto show = [&] { showWindow(shell.get(), attention, std::cerr); };
  // Without a tray to go on in, closing minimizes instead of hiding (set in step 5).
  bool inTray = false;
  QObject::connect(window.get(), &MainWindow::closeRequested, [&] {
    if (inTray) {
      hideWindow(*shell, std::cerr);
    } else {
      minimizeWindow(*shell, std::cerr);
    }
  });
  QObject::connect(window.get(), &MainWindow::activated,
                   [&] { attention.clearShownForAttention(); });
  instance.onLaterStart([&](const QStringList&, const QString&) { show(); });

  QuitTimer quitTimer;
  bool quitting = false;
  auto quit = [&] {
    // The page hears it once, however many ways the quit is asked for.
    if (quitting) return;
    quitting = true;
    if (auto asked = bridge.emitEvent(QStringLiteral("quit-requested"), nullptr); !asked) {
      std::cerr << "the page was not asked to quit: " << asked.error().message << std::endl;
      QCoreApplication::exit(0);
      return;
    }
    quitTimer.start();
    if (settings.stallsOnQuit) std::this_thread::sleep_for(std::chrono::minutes(1));
  };

  page.load(appUrl(QStringLiteral("/index.html")));

  // 5. Setup: the tray, then the window (the push-to-talk worker started with the host states).
  auto tray = std::make_unique<Tray>(show, quit);
  std::unique_ptr<QObject> systemQuit;
  // The orderly end: the tray icon goes, then the webview closes.
  auto shutDown = [&] {
    events = nullptr;
    systemQuit.reset();
    tray.reset();
    page.setWebChannel(nullptr);
    window.reset();
  };
  // A log-out, `kill` or Ctrl+C ends the program through the same routine.
  auto watching = watchQuitRequests(quit);
  if (!watching) {
    shutDown();
    return fail(watching.error());
  }
  systemQuit = std::move(watching.value());
  // A desktop without a tray does not stop the start: the window stands in for the icon until a
  // tray appears.
  TrayWatch trayWatch([&] {
    if (auto created = tray->create(); !created) {
      std::cerr << "the tray icon was not added: " << created.error().message << std::endl;
      return;
    }
    inTray = true;
  });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    if (auto created = tray->create(); !created) {
      shutDown();
      return fail(created.error());
    }
    inTray = true;
  } else {
    trayWatch.start();
  }
  const bool autostart = arguments.contains(QString::fromUtf8(
      kAutostartArgument.data(), static_cast<qsizetype>(kAutostartArgument.size())));
  if (!autostart || !inTray) {
    auto shown = autostart ? shell->minimize() : shell->show();
    if (!shown) {
      shutDown();
      return fail(Error{"the window was not shown: " + shown.error().message});
    }
  }

  // 6. The message loop, until the program exits.
  int code = app.exec();
  shutDown();
  // A command still running uses the host states below; rather than pull them from under it, the
  // process ends here.
  if (!QThreadPool::globalInstance()->waitForDone(1000)) std::_Exit(code);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // An exception that reaches here would end the process without a word; say what stopped it.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "the app stopped on an unexpected error: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "the app stopped on an unexpected error" << std::endl;
  }
  return 1;
}
