// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <vector>

namespace gridlume::ui {

// Where the user left each window, kept from one run to the next under its object name: its
// position, and its size when it can be resized. Restoring moves a window just far enough to lie
// on the screen when the screen is smaller than when the place was kept.
// UI thread only.
void SaveWindowPlaces(const std::vector<QWidget*>& windows);
void RestoreWindowPlaces(const std::vector<QWidget*>& windows);
// Drops every kept place, so that the windows open at their fixed places (--reset-windows).
void ForgetWindowPlaces();

}  // namespace gridlume::ui
