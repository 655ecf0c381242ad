#pragma once

// The style editor's settings file "styles.json".
namespace style_editor {}
