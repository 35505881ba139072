// quobe-screenshot <file.png>: saves what the display shows, the whole screen, for the desktop
// tests to keep a picture of each window they open.
#include <cstdio>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quobe-screenshot <file.png>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "quobe-screenshot: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
