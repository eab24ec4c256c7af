/*
 * Gives account models a loading flag that signals only on real changes, a snack bar shortcut and
 * a delayed reset of that flag.
 */
#include "account_model_base.h"

#include "snackbar/snack_bar_controller.h"

#include <QTimer>

namespace tc::ui {

// Returns a reference to one shared value, so assigning through it changes the delay of later
// calls.
int& AccountModelBase::hideLoadingAfterMs() {
    static int ms = 5000;
    return ms;
}

void AccountModelBase::setIsLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AccountModelBase::showSnackBar(const QString& text) {
    MessageSink::SnackBar bar;
    bar.text = text;
    SnackBarController::instance().showSnackBar(bar);
}

void AccountModelBase::afterSomeTimeHideLoading() {
    // Passing this as context drops the callback if the model is destroyed first.
    QTimer::singleShot(hideLoadingAfterMs(), Qt::PreciseTimer, this, [this] {
        if (mounted())
            setIsLoading(false);
    });
}

} // namespace tc::ui
