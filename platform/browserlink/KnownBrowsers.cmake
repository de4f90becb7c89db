# What the package's install rules need of the browsers Pullfront knows (the table itself is
# platform/browserlink/KnownBrowsers.cpp; test_known_browsers holds the two equal).

# The Chromium family's folders under /etc whose native-messaging-hosts the package fills, in
# the table's order.
set(PF_CHROMIUM_SYSTEM_HOSTS chromium opt/chrome opt/edge)
