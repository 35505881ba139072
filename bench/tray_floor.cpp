// quobe-tray-floor: the least a Qt 6 program does to show an icon in the notification area, the
// floor that bench/desktop-process.sh holds the tracker's start to its tray icon against.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QPixmap image(32, 32);
  image.fill(QColor(0xf5, 0xa5, 0x24));
  QSystemTrayIcon tray{QIcon(image)};
  tray.show();
  return QApplication::exec();
}
