# Warnings for targets made only of our own sources; JUCE's module sources keep JUCE's own
# settings.
add_library(quendrix_warnings INTERFACE)
target_compile_options(quendrix_warnings INTERFACE -Wall -Wextra)
