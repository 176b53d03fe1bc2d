#pragma once
// What every settings screen reads and changes settings through: the current
// settings state and a dispatch of a state-to-state transformation (such as
// the update operations of SettingsCubitState) whose result becomes the new
// state.
#include <functional>

#include "feature/cubits/settings_cubit_state.h"

namespace app {

class SettingsStateController {
public:
    using Transformation = std::function<SettingsCubitState(const SettingsCubitState&)>;

    virtual ~SettingsStateController() = default;

    virtual const SettingsCubitState& state() const = 0;
    virtual void dispatch(const Transformation& transformation) = 0;
};

}  // namespace app
