#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lanternhall"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lanternhall"));
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
