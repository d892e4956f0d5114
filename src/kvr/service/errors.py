"""The one error type of the service: an HTTP status and a message for the client."""


class ServiceError(Exception):
    """Answered as ``{"error": message}`` with the given status."""

    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = headers
