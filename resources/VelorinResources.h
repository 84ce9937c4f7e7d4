// The compiled-in resource bundle (pages, skin images): registered once, before any window.
#pragma once

void RegisterVelorinResources();
