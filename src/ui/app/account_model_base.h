#pragma once

#include "kit/loomkit_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// What the two account screens' models share: the "Loading..." flag that a
// press sets and that goes back five seconds later, whatever the attempt did.
class AccountModelBase : public LoomkitModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)

public:
    // How long "Loading..." stays after a press; tests shorten it.
    static int& hideLoadingAfterMs();

    using LoomkitModel::LoomkitModel;

    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);

    // Waits, then sets isLoading to false (unless the model is gone).
    Q_INVOKABLE void afterSomeTimeHideLoading();

signals:
    void isLoadingChanged();

protected:
    // Whether the screen that shows this model is still there.
    bool mounted() const { return !isDisposed(); }
    // A plain snack bar with `text`, hiding the one shown.
    static void showSnackBar(const QString& text);

private:
    bool m_isLoading = false;
};

} // namespace tc::ui
