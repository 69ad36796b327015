# The window device (SDL2), built when VELMORANDISTREL_WINDOW is on.
