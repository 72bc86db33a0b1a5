// Replaced by the bus and device implementations.
