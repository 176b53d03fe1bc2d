/*
 * Runs once on the first frame, acting on the current consent and then following its changes
 * through a subscription kept as a member.
 */
#include "feature/telemetry/umeng_bootstrap.h"

#include <utility>

namespace app {

UmengBootstrap::UmengBootstrap(HomeUiReader readHomeUi, Start start)
    : readHomeUi_(std::move(readHomeUi)), start_(std::move(start)) {}

void UmengBootstrap::firstFrameShown() {
    if (ran_) return;
    ran_ = true;
    HomeUiCubit& homeUi = readHomeUi_();
    accepted_ = homeUi.state().hasAcceptedTermsOfService;
    if (accepted_) start_();
    subscription_ = homeUi.listen([this](const HomeUiState& s) {
        // Other state changes while consent stays true start nothing.
        const bool wasAccepted = std::exchange(accepted_, s.hasAcceptedTermsOfService);
        if (!wasAccepted && accepted_) start_();
    });
}

}  // namespace app
