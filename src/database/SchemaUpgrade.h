#pragma once

// Brings a database made by an older copy of the program up to what this one
// expects. Safe to run at every start; false after the data layer reported a
// failure.
bool UpgradeSchema();
