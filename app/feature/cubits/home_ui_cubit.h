#pragma once
// The home screen's persisted state: whether the user has accepted the terms
// of service. Stored under "HomeUiCubit" in the persisted-state store and
// restored when the holder is created; the main window's root view provides
// it, created on first use.
#include <ostream>

#include "json/strict.h"
#include "state/persisted_cubit.h"

namespace app {

struct HomeUiState {
    bool hasAcceptedTermsOfService = false;

    bool operator==(const HomeUiState&) const = default;
};

// "HomeUiState(hasAcceptedTermsOfService: false)".
std::ostream& operator<<(std::ostream& os, const HomeUiState& s);

// {"hasAcceptedTermsOfService": bool}. Reading takes an object; a missing or
// null key reads as false; any other value that is not a boolean, or a value
// that is not an object, throws.
json::Value homeUiStateToJson(const HomeUiState& s);
HomeUiState homeUiStateFromJson(const json::Value& value);

class HomeUiCubit final : public state::PersistedCubit<HomeUiState> {
public:
    static constexpr const char* kStorageKey = "HomeUiCubit";

    // A null or closed store throws state::StorageNotFound.
    explicit HomeUiCubit(state::PersistedStore* store, state::StateObserver* observer = nullptr);

    void acceptTermsOfService();
};

}  // namespace app
