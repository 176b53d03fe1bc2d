#pragma once
// The terms of service over the home screen (HomeTosView.qml): a 54 % black
// layer over the whole window that takes every click, and centred on it a
// dialog at most 620 px wide asking to accept the user agreement and the
// privacy policy. The home screen shows it while `shown` is true (the terms
// are not accepted yet), creates the controller, mounts it and hands it to
// the QML view as its `controller`.
//
// QML calls, while the controller is mounted:
//   openUserAgreement()  the web-app origin + kUserAgreementPath in the
//   openPrivacyPolicy()  external browser (+ kPrivacyPolicyPath); a failure
//                        is logged as an error and the overlay stays
//   accept()             HomeUiCubit::acceptTermsOfService
//   decline()            the orderly exit of the application
// and reads `shown`, `userAgreementUrl` and `privacyPolicyUrl`.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"

namespace app {

class DesktopAppExitManager;
class HomeUiCubit;
class Logger;

struct HomeTosActions {
    // Hands a URL to the platform's opener for an external application;
    // answers whether it was opened. May throw.
    std::function<bool(const QUrl&)> openExternal;
    // The orderly exit of the application.
    std::function<QCoro::Task<void>()> requestExit;

    // The system's URL opener and the exit manager's requestExit (the
    // manager must outlive the actions).
    static HomeTosActions of(DesktopAppExitManager& exitManager);
};

class HomeTosViewController final : public ViewController {
    Q_OBJECT
    // The home screen's holder as QML reads it: `terms.shown`, the terms are
    // not accepted yet.
    Q_PROPERTY(QObject* terms READ terms CONSTANT)
    Q_PROPERTY(QString userAgreementUrl READ userAgreementUrl CONSTANT)
    Q_PROPERTY(QString privacyPolicyUrl READ privacyPolicyUrl CONSTANT)

public:
    static constexpr const char* kUserAgreementPath = "/#/pages/login/userAgreement?type=agreement";
    static constexpr const char* kPrivacyPolicyPath = "/#/pages/login/userAgreement?type=privacy";
    static constexpr const char* kOpenFailedMessage = "Failed to open the user agreement.";
    static constexpr const char* kNotOpenedError = "The user agreement URL could not be opened.";

    // homeUi and logger belong to the window and outlive the controller;
    // webAppOrigin is the web app's scheme and host, without a path.
    // Throws std::invalid_argument when an action is missing.
    HomeTosViewController(ViewServices services, HomeUiCubit& homeUi, Logger& logger, std::string webAppOrigin,
                          HomeTosActions actions, QObject* parent = nullptr);
    ~HomeTosViewController() override;

    state::StateAdapter* terms() const { return terms_; }
    // The terms are not accepted yet (as `terms.shown`).
    bool shown() const;
    QString userAgreementUrl() const { return QString::fromStdString(userAgreementUrl_); }
    QString privacyPolicyUrl() const { return QString::fromStdString(privacyPolicyUrl_); }

    Q_INVOKABLE void openUserAgreement();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();

private:
    void open(const std::string& text);

    HomeUiCubit* homeUi_;
    Logger* logger_;
    std::string userAgreementUrl_;
    std::string privacyPolicyUrl_;
    HomeTosActions actions_;
    state::StateAdapter* terms_;
};

}  // namespace app
