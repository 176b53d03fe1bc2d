/*
 * Converts the home screen's state to text and JSON and hands both JSON functions to the persisted
 * base class, which uses them to store and restore it.
 */
#include "feature/cubits/home_ui_cubit.h"

namespace app {

std::ostream& operator<<(std::ostream& os, const HomeUiState& s) {
    return os << "HomeUiState(hasAcceptedTermsOfService: " << (s.hasAcceptedTermsOfService ? "true" : "false") << ")";
}

json::Value homeUiStateToJson(const HomeUiState& s) {
    return json::Value{{"hasAcceptedTermsOfService", s.hasAcceptedTermsOfService}};
}

HomeUiState homeUiStateFromJson(const json::Value& value) {
    if (!value.is_object()) throw json::ReadError("HomeUiState: expected an object, got " + json::kindName(value));
    const json::Reader reader(value);
    HomeUiState s;
    // Absent and null both mean not accepted, so a first start and an older stored object read
    // alike.
    s.hasAcceptedTermsOfService = reader.optionalBool("hasAcceptedTermsOfService").value_or(false);
    return s;
}

HomeUiCubit::HomeUiCubit(state::PersistedStore* store, state::StateObserver* observer)
    : PersistedCubit("HomeUiCubit", kStorageKey, store, HomeUiState{}, &homeUiStateToJson, &homeUiStateFromJson,
                     state::EmitMode::distinct, observer) {}

// Accepting a second time yields an equal state, which distinct mode does not emit.
void HomeUiCubit::acceptTermsOfService() { emit(HomeUiState{true}); }

}  // namespace app
