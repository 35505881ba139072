// quobe-screenshot <file.png> [x y width height]: saves what the display shows, the whole screen or
// the part of it that one window covers, for the desktop tests to keep a picture of each window
// they open.
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: quobe-screenshot <file.png> [x y width height]\n");
    return 2;
  }
  int area[4] = {0, 0, -1, -1};  // the whole screen
  if (argc == 6) {
    for (int i = 0; i < 4; ++i) area[i] = std::atoi(argv[2 + i]);
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr ||
      !screen->grabWindow(0, area[0], area[1], area[2], area[3]).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "quobe-screenshot: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
