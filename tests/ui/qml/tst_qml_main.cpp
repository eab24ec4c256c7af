// Runs the Qt Quick tests in this folder (tst_*.qml) with the app's set-up:
// the Tunecrate module from the linked plugin, the bundled fonts and the
// Material style.
#include "bundled_fonts.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        tc::ui::loadBundledFonts();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        // The module's qmldir lives in the resources at :/Tunecrate.
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tunecrate_ui_qml, Setup)
#include "tst_qml_main.moc"
