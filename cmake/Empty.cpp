// Placeholder unit for a layer without sources.
