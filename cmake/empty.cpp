// Keeps the platform library non-empty while the desktop shell has no platform files of its own.
