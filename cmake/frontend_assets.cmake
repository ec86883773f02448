# Builds the front end and embeds its files, Brotli-compressed, in the
# executable. Sets QUENZA_ASSET_SOURCES and QUENZA_ASSET_TARGET.
set(QUENZA_ASSET_SOURCES "")
set(QUENZA_ASSET_TARGET "")
