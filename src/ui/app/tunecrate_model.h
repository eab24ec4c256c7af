#pragma once

#include "core/schema/enums/enums.h"
#include "core/store/subscription.h"
#include "kit/form_field_controller.h"
#include "kit/loomkit_model.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tc::ui {

// The main screen's model: the autoplay label and the drawer's option list,
// the version, the start-up action, the handlers the track rows and the
// upload dialog receive (end of a track, duration write-back, track creation)
// and "Log Out". The screen's scroll positions and focus live in its view.
class TunecrateModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString autoplayModeLabel READ autoplayModeLabel NOTIFY autoplayModeLabelChanged)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
    // The drawer's option list; none until the drawer first opens.
    Q_PROPERTY(tc::ui::FormFieldController* radioButtonValueController READ
                   radioButtonValueController NOTIFY radioButtonValueControllerChanged)
    Q_PROPERTY(QVariant radioButtonValue READ radioButtonValue NOTIFY radioButtonValueChanged)
    // The three option texts, in the drawer's order.
    Q_PROPERTY(QStringList autoplayLabels READ autoplayLabels CONSTANT)
    // Changes of this machine that the document database has not confirmed
    // yet (hosted mode's queue; always 0 embedded), and how they are said:
    // "2 changes are not saved yet".
    Q_PROPERTY(int unsavedChanges READ unsavedChanges NOTIFY unsavedChangesChanged)
    Q_PROPERTY(QString unsavedChangesText READ unsavedChangesText NOTIFY unsavedChangesChanged)

public:
    using LoomkitModel::LoomkitModel;

    // "Play Single Track": equal to none of the option texts, so that no
    // option shows selected until the start-up action has run.
    static QString initialAutoplayLabel() { return QStringLiteral("Play Single Track"); }
    static QStringList autoplayLabels();
    // The option text of a mode ("Play Single Track " with its blank for
    // PLAY_TRACK_THEN_STOP), and back; none for an unknown text.
    static QString labelOf(PlaylistAutoplayMode mode);
    static std::optional<PlaylistAutoplayMode> modeOf(const QString& label);

    QString autoplayModeLabel() const { return m_autoplayModeLabel; }
    QString appVersion() const { return m_appVersion; }
    FormFieldController* radioButtonValueController() const { return m_radioController; }
    QVariant radioButtonValue() const;

    // Creates the option list's controller with autoplayModeLabel the first
    // time (the drawer's content is being built) and returns it; later calls
    // return the same controller.
    Q_INVOKABLE tc::ui::FormFieldController* ensureRadioButtonValueController();
    // A choice in the option list: the mode is persisted at once; the app
    // state is not notified (the mode counts from the next end of a track).
    Q_INVOKABLE void chooseAutoplayLabel(const QString& label);

    // After the screen's first frame, once: the user's sorting type gets its
    // first value when it has none, the version and the autoplay label are
    // filled in, and the batch is committed (also when a step failed).
    Q_INVOKABLE void runStartupAction();

    // The row at `index` of the list `trackIds` finished playing: the next
    // track by the autoplay mode becomes the one that should play (nothing
    // changes without a mode). The app's own list needs no call: the
    // playback's Autoplay does this for every track that ends, by the list's
    // order, whether its row exists or not.
    Q_INVOKABLE void onAudioFinished(int index, const QStringList& trackIds);
    // A row's player reported the audio's length. While the stored whole
    // seconds are at most 1 (a new track's placeholder), both durations are
    // written with the author and time. Only a finite length above 0 is
    // written. Returns whether a write was started.
    Q_INVOKABLE bool
    onDurationDetected(const QString& trackPath, qint64 storedDurationInSeconds, double seconds);

    int unsavedChanges() const { return m_unsavedChanges; }
    QString unsavedChangesText() const;

    // Signs out and shows the sign-in screen with a 300 ms fade; a location
    // remembered for after the sign-in is forgotten; what this machine kept
    // of the user's documents is cleared. While changes are not saved yet,
    // only with discardUnsaved (they are lost); otherwise logOutWaits is
    // emitted and nothing else happens.
    Q_INVOKABLE void logOut(bool discardUnsaved = false);

signals:
    void autoplayModeLabelChanged();
    void appVersionChanged();
    void radioButtonValueControllerChanged();
    void radioButtonValueChanged();
    // The start-up action has committed its batch (ok false: it failed).
    void startupActionFinished(bool ok);
    void unsavedChangesChanged();
    // Log Out was chosen while changes are not saved yet: the screen asks.
    void logOutWaits();

protected:
    // The main screen shows in the user's theme choice (the sign-in screen
    // may have switched to dark for itself); the autoplay label and option
    // follow the mode when it is set from elsewhere.
    void initModel() override;
    void disposeModel() override;

private:
    void setAutoplayModeLabel(const QString& label);

    QString m_autoplayModeLabel = initialAutoplayLabel();
    QString m_appVersion;
    QPointer<FormFieldController> m_radioController;
    int m_unsavedChanges = 0;
    Subscription m_unsavedWatch;
};

} // namespace tc::ui
