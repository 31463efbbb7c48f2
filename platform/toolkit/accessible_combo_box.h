#pragma once
// Drop-down boxes as assistive technologies see them, named by their accessible name.
//
// The toolkit names a drop-down box on Linux by its current entry, so a screen reader
// says "/" or "Zip files (*.zip)" and never what the box is for. A box of a class
// derived from QComboBox (the drive box, the filter box) is exposed instead as a combo
// box named by its accessible name (its current entry when it has none), with its
// current entry as its text, its entry list as its one child, and the actions that
// open and close that list.
namespace toolkit {

// Installs the exposure for the application; call from the constructors of such
// boxes. Further calls do nothing.
void ExposeNamedComboBoxes();

}  // namespace toolkit
