/*
 * Checks which saved window rectangles still count as reachable on a given set of screens, and
 * that a rectangle written to a file reads back equal. The first part is a table of rectangles
 * against two screens side by side, the second works in a temporary folder.
 */
#include "window_place.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

namespace quib {
namespace {

TEST(WindowPlace, IsRestoredOnlyWhereItsTopCanBeReached) {
  const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
  struct Case {
    std::string name;
    QRect place;
    bool reachable;
  };
  // Overlap alone is not enough: y = -580 with height 600 leaves 20 rows showing, yet the top edge
  // is off screen.
  const std::vector<Case> cases = {
      {"inside the first screen", QRect(100, 80, 800, 600), true},
      {"on the second screen", QRect(1500, 200, 800, 600), true},
      {"across both", QRect(1000, 100, 800, 600), true},
      {"partly below the bottom, top shown", QRect(200, 900, 800, 600), true},
      {"a screen that is gone", QRect(3500, 100, 800, 600), false},
      {"above the top", QRect(100, -700, 800, 600), false},
      {"only its bottom shown", QRect(100, -580, 800, 600), false},
      {"only a sliver at the left edge", QRect(-790, 100, 800, 600), false},
      {"below the shorter second screen", QRect(1500, 1070, 800, 600), false},
      {"no size", QRect(100, 100, 0, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isReachable(c.place, screens), c.reachable) << c.name;
  }
  EXPECT_FALSE(isReachable(QRect(100, 80, 800, 600), {})) << "no screen at all";
}

TEST(WindowPlace, KeepsThePlaceInItsFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The subfolder does not exist yet, so write has to create it.
  const QString path = folder.filePath(QStringLiteral("app/window.ini"));
  EXPECT_EQ(WindowPlaceFile(path).read(), std::nullopt) << "nothing kept yet";
  WindowPlaceFile(path).write(QRect(-40, 120, 900, 700));
  EXPECT_EQ(WindowPlaceFile(path).read(), QRect(-40, 120, 900, 700));
}

}  // namespace
}  // namespace quib
