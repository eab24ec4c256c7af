// render_svg FONT_DIR IN.svg OUT.png WIDTH [IN.svg OUT.png WIDTH ...]
//
// Loads every .ttf under FONT_DIR (so SVG text in the bundled families
// renders as in the app), then renders each SVG to a PNG of WIDTH pixels, the
// height following the SVG's aspect ratio, on a transparent background.
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 5 || (args.size() - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: render_svg FONT_DIR IN.svg OUT.png WIDTH ...\n");
        return 2;
    }
    QDirIterator fonts(
        args.at(1), {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (fonts.hasNext()) {
        if (QFontDatabase::addApplicationFont(fonts.next()) < 0) {
            std::fprintf(stderr, "cannot load font %s\n", qPrintable(fonts.filePath()));
            return 1;
        }
    }
    for (qsizetype i = 2; i + 2 < args.size(); i += 3) {
        QSvgRenderer renderer(args.at(i));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(i)));
            return 1;
        }
        const QRectF box = renderer.viewBoxF();
        const int width = args.at(i + 2).toInt();
        const int height = qRound(width * box.height() / box.width());
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
        painter.end();
        if (!image.save(args.at(i + 1), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(i + 1)));
            return 1;
        }
        std::printf("%s: %dx%d\n", qPrintable(args.at(i + 1)), width, height);
    }
    return 0;
}
